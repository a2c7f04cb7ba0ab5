// Screen blend of the mask over the picture (all four channels), applied by u_blendAlpha.
precision highp float;
varying vec2 v_texCoord;
uniform sampler2D s_texture;
uniform sampler2D s_texMsk1;
uniform float u_blendAlpha;

void main()
{
    vec4 c = texture2D(s_texture, v_texCoord);
    vec4 m = texture2D(s_texMsk1, v_texCoord);
    gl_FragColor = mix(c, c + m - c * m, u_blendAlpha);
}
