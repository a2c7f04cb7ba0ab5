// Gray picture, alpha kept.
precision highp float;
varying vec2 v_texCoord;
uniform sampler2D s_texture;

void main()
{
    vec4 c = texture2D(s_texture, v_texCoord);
    float g = dot(c.rgb, vec3(0.3, 0.59, 0.11));
    gl_FragColor = vec4(vec3(g), c.a);
}
