// Motion smoothing: where the picture and the previous frame (the mask) are close in gray,
// their weighted sum; where they differ a lot (something moved) the picture alone; opaque.
precision highp float;
varying vec2 v_texCoord;
uniform sampler2D s_texture;
uniform sampler2D s_texMsk1;
uniform float u_curWeight;
uniform float u_lastWeight;

const vec3 kGrayWeights = vec3(0.3, 0.59, 0.11);

void main()
{
    vec3 c = texture2D(s_texture, v_texCoord).rgb;
    vec3 m = texture2D(s_texMsk1, v_texCoord).rgb;
    vec3 o = c;
    if (abs(dot(c, kGrayWeights) - dot(m, kGrayWeights)) < 160.0 / 255.0)
        o = c * u_curWeight + m * u_lastWeight;
    gl_FragColor = vec4(o, 1.0);
}
